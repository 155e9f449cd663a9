// Random bytes through cluster segmentation and cell loading, duplicating and releasing.
// Every cluster must lie within the input and end where libunistring's full grapheme-break
// algorithm puts the break, loaded text must read back unchanged, and the pool must end empty
// and all zero.
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzzing.h"

namespace {

using fuzzing::check;

// The pool's counters agree with its bytes: every stored cluster ends in a NUL and
// poolused counts the clusters' bytes and terminators.
void check_pool(const egcpool& p) {
  check(p.poolsize >= 0 && p.poolsize <= EGCPOOL_MAXSIZE);
  check(p.poolused >= 0 && p.poolused <= p.poolsize);
  int used = 0;
  for (int i = 0; i < p.poolsize; ++i) {
    if (p.pool[i] != 0) {
      ++used;
      if (i + 1 == p.poolsize || p.pool[i + 1] == 0) {
        ++used;  // the terminator
      }
    }
  }
  check(used == p.poolused);
}

// The first cluster of s by the full algorithm over the run of valid characters that starts
// it, a control character being a cluster of its own; 0 for a string that starts invalid.
int full_first_cluster(const char* s) {
  size_t run = 0;
  for (;;) {
    wchar_t wc = 0;
    const int r = egcpool_detail::decode(s + run, &wc);
    if (r <= 0) {
      break;
    }
    if (egc_control_p(wc)) {
      if (run == 0) {
        run = static_cast<size_t>(r);
      }
      break;
    }
    run += static_cast<size_t>(r);
  }
  if (run == 0) {
    return 0;
  }
  std::vector<char> breaks(run);
  u8_grapheme_breaks(reinterpret_cast<const uint8_t*>(s), run, breaks.data());
  size_t end = 1;
  while (end < run && breaks[end] == 0) {
    ++end;
  }
  return static_cast<int>(end);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setlocale(LC_ALL, "C.UTF-8");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string in(reinterpret_cast<const char*>(data), size);  // NUL-terminated copy
  gxplane n{};
  constexpr size_t kCells = 8;
  gxcell cells[kCells] = {};
  for (size_t at = 0, k = 0; at < in.size(); ++k) {
    const char* s = in.c_str() + at;
    int cols = -1;
    const int bytes = utf8_egc_len(s, &cols);
    if (bytes < 0) {
      ++at;  // skip the invalid byte and measure on
      continue;
    }
    check(cols >= 0 && cols <= 2);
    check(static_cast<size_t>(bytes) <= strlen(s));
    if (bytes == 0) {
      break;  // a NUL in the input ends the string
    }
    check(bytes == full_first_cluster(s));
    gxcell& c = cells[k % kCells];
    const int loaded = gxcell_load(&n, &c, s);
    check(loaded == -1 || loaded == bytes);
    if (loaded > 0) {
      check(c.width == cols);
      check(strncmp(gxcell_extended_gcluster(&n, &c), s, static_cast<size_t>(bytes)) == 0);
      check(strlen(gxcell_extended_gcluster(&n, &c)) == static_cast<size_t>(bytes));
      check(!egc_has_control(s, bytes));
    } else {
      check(c.gcluster == 0 && c.width == 0);
    }
    // Copy some cell onto another, sometimes onto itself.
    gxcell& targ = cells[(k * 5 + static_cast<unsigned char>(s[0])) % kCells];
    const std::string before = gxcell_extended_gcluster(&n, &c);
    if (gxcell_duplicate(&n, &targ, &c) == 0) {
      check(before == gxcell_extended_gcluster(&n, &targ));
    }
    at += static_cast<size_t>(bytes);
  }
  check_pool(n.pool);
  for (gxcell& c : cells) {
    gxcell_release(&n, &c);
  }
  check(n.pool.poolused == 0);
  for (int b = 0; b < n.pool.poolsize; ++b) {
    check(n.pool.pool[b] == 0);
  }
  egcpool_dump(&n.pool);
  return 0;
}
