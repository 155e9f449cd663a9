// Random margin strings: the parser either takes four non-negative margins or leaves the
// options untouched, and never reads past the string.
#include <fcntl.h>
#include <glyphane/glyphane.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The parser reports invalid numbers on standard error: they go to /dev/null during the
// call, so that the fuzzer's own report stays readable.
int devnull = -1;
int saved_stderr = -1;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  saved_stderr = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string s(reinterpret_cast<const char*>(data), size);  // NUL-terminated copy
  glyphane_options o{};
  o.margin_t = o.margin_r = o.margin_b = o.margin_l = -7;
  if (devnull >= 0 && saved_stderr >= 0) {
    dup2(devnull, STDERR_FILENO);
  }
  const int r = glyphane_lex_margins(s.c_str(), &o);
  if (devnull >= 0 && saved_stderr >= 0) {
    dup2(saved_stderr, STDERR_FILENO);
  }
  const bool untouched =
      o.margin_t == -7 && o.margin_r == -7 && o.margin_b == -7 && o.margin_l == -7;
  const bool valid = o.margin_t >= 0 && o.margin_r >= 0 && o.margin_b >= 0 && o.margin_l >= 0;
  if ((r == 0 && !valid) || (r == -1 && !untouched) || (r != 0 && r != -1)) {
    abort();
  }
  return 0;
}
