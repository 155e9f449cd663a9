// realterm.cpp: X and Wayland servers for real terminal emulators, xdotool, screenshots and
// their pixels.
#include "realterm.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "bytes.h"

namespace gxtest {

namespace {

using Clock = std::chrono::steady_clock;

// Shots::until looks at its own deadline only between screenshots, so this limit also bounds how
// far a hanging tool can carry it past that deadline.
constexpr Millis kToolLimit{10000};  // one xdotool, import or grim run

// Reads one whitespace-separated number of a PPM header, skipping comments.
bool ppm_number(FILE* fp, int* out) {
  // A comment may sit between any two header fields. At end of file both loops stop, and the digit
  // test then reports failure.
  int c = fgetc(fp);
  while (c == '#' || c == ' ' || c == '\n' || c == '\r' || c == '\t') {
    if (c == '#') {
      while (c != '\n' && c != EOF) {
        c = fgetc(fp);
      }
    }
    c = fgetc(fp);
  }
  if (c < '0' || c > '9') {
    return false;
  }
  int v = 0;
  while (c >= '0' && c <= '9') {
    v = v * 10 + (c - '0');
    // Checked after each digit, this keeps v far from overflow: the largest value ever computed is
    // 100000 * 10 + 9.
    if (v > 100000) {
      return false;
    }
    c = fgetc(fp);
  }
  *out = v;  // the one whitespace byte after the number is consumed
  return true;
}

testing::AssertionResult tool_result(const std::string& what, const CommandResult& r) {
  if (r.ok()) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << what << " " << r.describe();
}

}  // namespace

// ---- images ----

Rgb Image::at(int x, int y) const {
  // Coordinates outside the image yield a default Rgb instead of reading past the buffer, so the
  // colour scans below accept a rectangle that hangs over an edge.
  if (x < 0 || y < 0 || x >= width || y >= height) {
    return {};
  }
  // Three bytes per pixel, rows without padding: in an image 10 wide, pixel (3, 2) starts at (2 *
  // 10 + 3) * 3 = 69.
  const size_t i =
      (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
  return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

bool read_ppm(const std::string& path, Image* out) {
  FILE* fp = fopen(path.c_str(), "rb");
  if (fp == nullptr) {
    return false;
  }
  int w = 0;
  int h = 0;
  int maxval = 0;
  // The && chain reads the fields in file order and stops at the first bad one. A maxval of 255
  // means one byte per sample, which the size computed below relies on.
  const bool header = fgetc(fp) == 'P' && fgetc(fp) == '6' && ppm_number(fp, &w) &&
                      ppm_number(fp, &h) && ppm_number(fp, &maxval) && maxval == 255 && w > 0 &&
                      h > 0;
  bool ok = false;
  if (header) {
    // A rejected header leaves *out as it was. A short pixel block does not: the size is already
    // set by then, so use the image only when the result is true.
    out->width = w;
    out->height = h;
    out->rgb.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
    ok = fread(out->rgb.data(), 1, out->rgb.size(), fp) == out->rgb.size();
  }
  fclose(fp);
  return ok;
}

std::ostream& operator<<(std::ostream& os, const Rect& r) {
  return os << r.w << "x" << r.h << "+" << r.x << "+" << r.y;
}

bool near(Rgb a, Rgb b, int tol) {
  return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
}

// An empty rectangle stands for the whole image. The result is the bounding box of all matches, so
// two separate patches come back as one box spanning both.
Rect find_colour(const Image& img, Rgb c, int tol, Rect within) {
  if (within.empty()) {
    within = {0, 0, img.width, img.height};
  }
  int x0 = INT32_MAX;
  int y0 = INT32_MAX;
  int x1 = -1;
  int y1 = -1;
  for (int y = within.y; y < within.y + within.h; ++y) {
    for (int x = within.x; x < within.x + within.w; ++x) {
      if (near(img.at(x, y), c, tol)) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
      }
    }
  }
  // x1 keeps its starting -1 when nothing matched, and the caller gets a default Rect.
  if (x1 < 0) {
    return {};
  }
  // Both corners are inclusive, hence the + 1: matches from x = 4 to x = 9 make a width of 6.
  return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// Unlike find_colour, this does not widen an empty rectangle to the whole image: with no width or
// height the loops never run and the count is 0.
int count_colour(const Image& img, Rgb c, int tol, Rect within) {
  int n = 0;
  for (int y = within.y; y < within.y + within.h; ++y) {
    for (int x = within.x; x < within.x + within.w; ++x) {
      n += near(img.at(x, y), c, tol);
    }
  }
  return n;
}

testing::AssertionResult wait_file(const std::string& path, Millis limit) {
  const auto until = Clock::now() + limit;
  // Only existence is tested, so the writer may still be filling the file when this succeeds. The
  // test precedes the deadline check, so a file already there is found even with a limit of zero.
  while (access(path.c_str(), F_OK) != 0) {
    if (Clock::now() >= until) {
      return testing::AssertionFailure()
             << path << " did not appear within " << limit.count() << " ms";
    }
    std::this_thread::sleep_for(Millis{5});
  }
  return testing::AssertionSuccess();
}

// ---- X ----

XServer::~XServer() { server_.stop(); }

testing::AssertionResult XServer::start(Millis limit) {
  // The display number comes back on a pipe once the server takes clients. Only the write
  // end is inherited (under its own number).
  int fds[2];
  if (pipe(fds) != 0 || fcntl(fds[0], F_SETFD, FD_CLOEXEC) != 0) {
    return testing::AssertionFailure() << "pipe: " << std::strerror(errno);
  }
  char tmpl[] = "/tmp/gx-xvfb-XXXXXX";
  const int logfd = mkstemp(tmpl);
  if (logfd >= 0) {
    close(logfd);
  }
  log_ = tmpl;
  std::string error;
  const bool started = server_.start({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                      "1280x800x24", "-nolisten", "tcp"},
                                     log_, {}, &error);
  // The parent's copy of the write end must go, or a server that dies would never produce end of
  // file on the pipe and the loop below would wait out the full limit.
  close(fds[1]);
  if (!started) {
    close(fds[0]);
    return testing::AssertionFailure() << "Xvfb could not start: " << error;
  }
  std::string got;
  const auto until = Clock::now() + limit;
  while (got.find('\n') == std::string::npos) {
    // Rounding up keeps a last fraction of a millisecond as a wait of 1 ms; rounded down it would
    // be 0 and end the loop early.
    const auto left = std::chrono::ceil<Millis>(until - Clock::now()).count();
    pollfd p = {fds[0], POLLIN, 0};
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) {
      break;
    }
    char buf[32];
    const ssize_t r = read(fds[0], buf, sizeof(buf));
    if (r <= 0) {
      break;  // the server ended
    }
    // The number may arrive in pieces, and only the newline proves it complete: "1" followed by
    // "2\n" is display :12, not :1.
    got.append(buf, static_cast<size_t>(r));
  }
  close(fds[0]);
  if (got.find('\n') == std::string::npos) {
    // The description is taken before the server is stopped and its log removed, so it tells of
    // the state at the timeout.
    const std::string why = server_.describe();
    server_.stop();
    unlink(log_.c_str());
    return testing::AssertionFailure()
           << "Xvfb did not take clients within " << limit.count() << " ms: " << why;
  }
  display_ = ":" + got.substr(0, got.find('\n'));
  unlink(log_.c_str());  // the server keeps it open; nothing more is needed from it
  return testing::AssertionSuccess();
}

// This needs the display number, so it is of use only after start() has succeeded. WAYLAND_DISPLAY
// is given no value, which steers programs that speak both protocols to this X server.
EnvChanges XServer::env() const {
  return {{"DISPLAY", display_}, {"WAYLAND_DISPLAY", std::nullopt}};
}

// The caller's Background holds the process. Success means it was started, not that its window is
// on the screen yet.
testing::AssertionResult XServer::launch(Background& b, const std::vector<std::string>& argv,
                                         const std::string& log) const {
  std::string error;
  if (!b.start(argv, log, env(), &error)) {
    return testing::AssertionFailure() << argv[0] << " could not start: " << error;
  }
  return testing::AssertionSuccess();
}

testing::AssertionResult XServer::xdotool(const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  return tool_result("xdotool", run_command(argv, kToolLimit, env()));
}

// The depth of 8 bits gives the maxval of 255 that read_ppm insists on, and the ppm: prefix fixes
// the format whatever the path's extension.
testing::AssertionResult XServer::screenshot(const std::string& path, Image* out) const {
  // import, not convert: a stand-in `convert` may come first in PATH.
  const CommandResult r =
      run_command({"import", "-window", "root", "-depth", "8", "ppm:" + path}, kToolLimit, env());
  if (!r.ok()) {
    return tool_result("import", r);
  }
  if (!read_ppm(path, out)) {
    return testing::AssertionFailure() << "import wrote no image to " << path;
  }
  return testing::AssertionSuccess();
}

// ---- Wayland ----

namespace {

// The user a root test runs the compositor as.
bool nobody(uid_t* uid, gid_t* gid) {
  // getpwnam returns a pointer to storage that later calls may overwrite, so the ids are copied
  // out at once. They stay unset when the result is false.
  const passwd* pw = getpwnam("nobody");
  if (pw == nullptr) {
    return false;
  }
  *uid = pw->pw_uid;
  *gid = pw->pw_gid;
  return true;
}

}  // namespace

WaylandServer::~WaylandServer() { server_.stop(); }

std::vector<std::string> WaylandServer::as_user(std::vector<std::string> argv) const {
  uid_t uid;
  gid_t gid;
  // The ids are read below only if nobody() filled them in. For an ordinary user, or where that
  // account does not exist, the command runs unchanged.
  if (geteuid() != 0 || !nobody(&uid, &gid)) {
    return argv;
  }
  std::vector<std::string> wrapped = {"setpriv", "--reuid=" + std::to_string(uid),
                                      "--regid=" + std::to_string(gid), "--clear-groups"};
  wrapped.insert(wrapped.end(), argv.begin(), argv.end());
  return wrapped;
}

// Counterpart of as_user: a directory made by root is handed to the account the wrapped commands
// run as. Here a missing account is a failure, whereas as_user falls back to the plain command.
bool WaylandServer::make_writable(const std::string& dir) const {
  uid_t uid;
  gid_t gid;
  if (geteuid() != 0) {
    return true;
  }
  return nobody(&uid, &gid) && chown(dir.c_str(), uid, gid) == 0;
}

EnvChanges WaylandServer::env() const {
  EnvChanges e = {{"XDG_RUNTIME_DIR", runtime_},    {"HOME", runtime_},
                  {"WLR_BACKENDS", "headless"},     {"WLR_RENDERER", "pixman"},
                  {"WLR_LIBINPUT_NO_DEVICES", "1"}, {"DISPLAY", std::nullopt},
                  {"WAYLAND_DISPLAY", std::nullopt}};
  // This relies on WAYLAND_DISPLAY being the last entry of the list, so add new variables before
  // it. The socket is still unknown when start() launches the compositor itself, and clients
  // launched later get its name.
  if (!socket_.empty()) {
    e.back().second = socket_;
  }
  return e;
}

testing::AssertionResult WaylandServer::start(const std::string& dir, Millis limit) {
  runtime_ = dir + "/xdg";
  log_ = dir + "/sway.log";
  const std::string conf = dir + "/sway.conf";
  // mkdir fails on an existing directory, so each start needs a dir without an xdg entry.
  if (mkdir(runtime_.c_str(), 0700) != 0 || !make_writable(runtime_)) {
    return testing::AssertionFailure()
           << "no runtime directory " << runtime_ << ": " << std::strerror(errno);
  }
  if (FILE* fp = fopen(conf.c_str(), "w")) {
    fputs("default_border none\n", fp);
    fclose(fp);
  }
  // Set explicitly because the umask may have narrowed the mode, and the compositor may run as
  // another user who has to read the file.
  chmod(conf.c_str(), 0644);
  std::string error;
  if (!server_.start(as_user({"sway", "-c", conf}), log_, env(), &error)) {
    return testing::AssertionFailure() << "sway could not start: " << error;
  }
  const auto until = Clock::now() + limit;
  while (socket_.empty()) {
    if (DIR* d = opendir(runtime_.c_str())) {
      while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        // The compositor puts a lock file beside its socket: wayland-1 is taken, wayland-1.lock is
        // passed over.
        if (name.starts_with("wayland-") && !name.ends_with(".lock")) {
          socket_ = name;
        }
      }
      closedir(d);
    }
    if (!socket_.empty()) {
      break;
    }
    // A compositor that has exited ends the wait at once instead of using up the limit.
    if (!server_.running() || Clock::now() >= until) {
      return testing::AssertionFailure()
             << "sway made no socket within " << limit.count() << " ms: " << server_.describe();
    }
    std::this_thread::sleep_for(Millis{10});
  }
  return testing::AssertionSuccess();
}

testing::AssertionResult WaylandServer::launch(Background& b, const std::vector<std::string>& argv,
                                               const std::string& log) const {
  std::string error;
  if (!b.start(as_user(argv), log, env(), &error)) {
    return testing::AssertionFailure() << argv[0] << " could not start: " << error;
  }
  return testing::AssertionSuccess();
}

// The tool runs as the same user as the compositor, so path must lie where that user may write;
// make_writable prepares such a directory.
testing::AssertionResult WaylandServer::screenshot(const std::string& path, Image* out) const {
  const CommandResult r = run_command(as_user({"grim", "-t", "ppm", path}), kToolLimit, env());
  if (!r.ok()) {
    return tool_result("grim", r);
  }
  if (!read_ppm(path, out)) {
    return testing::AssertionFailure() << "grim wrote no image to " << path;
  }
  return testing::AssertionSuccess();
}

// ---- screens and commands ----

testing::AssertionResult Shots::shot(Image* img) const {
  // The X server wins when both are set; with x null, w must point to a server.
  return x ? x->screenshot(path, img) : w->screenshot(path, img);
}

testing::AssertionResult Shots::until(Image* img, const std::function<bool(const Image&)>& cond,
                                      const char* what, Millis limit) const {
  const auto deadline = Clock::now() + limit;
  while (true) {
    // A screenshot that fails ends the wait immediately and is not retried. The condition is
    // tested before the deadline, so at least one picture is judged, and img is left holding the
    // last one taken.
    if (testing::AssertionResult r = shot(img); !r) {
      return r;
    }
    if (cond(*img)) {
      return testing::AssertionSuccess();
    }
    if (Clock::now() >= deadline) {
      return testing::AssertionFailure() << "the screen never showed " << what;
    }
    std::this_thread::sleep_for(Millis{50});
  }
}

// The command is written under a temporary name and then renamed within the directory, so a reader
// watching for cmd never finds it empty or half written. A command still lying there is replaced.
testing::AssertionResult command_file(const std::string& dir, char cmd) {
  const std::string tmp = dir + "/cmd.tmp";
  FILE* fp = fopen(tmp.c_str(), "w");
  if (fp == nullptr) {
    return testing::AssertionFailure() << "couldn't write " << tmp;
  }
  fputc(cmd, fp);
  fclose(fp);
  // Done before the rename, so the file already has its final mode when it appears under the name
  // the reader opens, even if that reader is another user.
  chmod(tmp.c_str(), 0666);
  if (rename(tmp.c_str(), (dir + "/cmd").c_str())) {
    return testing::AssertionFailure() << "couldn't write the command file";
  }
  return testing::AssertionSuccess();
}

}  // namespace gxtest
