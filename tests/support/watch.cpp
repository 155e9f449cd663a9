// watch.cpp: the descriptor-plane record, the process counts and its heap.
#include "watch.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cwchar>
#include <thread>

#include "internal.h"
#include "vtpty.h"

#if defined(__SANITIZE_ADDRESS__)
#define GXTEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GXTEST_ASAN 1
#endif
#endif
#ifdef GXTEST_ASAN
// The sanitizer runtime's count of live allocations (GCC ships no header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace gxtest {

size_t allocated_bytes() {
#ifdef GXTEST_ASAN
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 mi = mallinfo2();
  return mi.uordblks + mi.hblkhd;  // the heap's blocks and those mapped on their own
#endif
}

void single_arena() { (void)mallopt(M_ARENA_MAX, 1); }

bool heap_quarantined() {
#ifdef GXTEST_ASAN
  return true;
#else
  return false;
#endif
}

bool expect_startups_fail_cleanly(int site, int skips, const std::function<bool()>& warm,
                                  const std::function<bool()>& start) {
  for (int i = 0; i < 2; ++i) {
    if (!warm()) {
      return false;
    }
  }
  // These baselines are read after the warm starts, so they include whatever those left in place.
  // Each attempt is compared with the same values, so a leak in an early attempt shows in every
  // later one.
  const std::string before = stty_g();
  const int fds = open_fds();
  const int tasks = thread_count();
  constexpr int ATTEMPTS = 10;
  size_t bytes = 0;
  for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
    inject_fault(static_cast<fault_site>(site), skips);
    const bool started = start();
    // An armed site that was never hit still holds its value here, which tells a start that failed
    // at the site from one that failed earlier. The disarming below keeps a leftover fault out of
    // the next attempt.
    EXPECT_EQ(injected_fault.load(), FAULT_NONE) << "start-up never reached the site";
    inject_fault(FAULT_NONE);
    EXPECT_FALSE(started);
    // Runs before the other counts, since a thread still ending may hold descriptors or memory.
    EXPECT_EQ(wait_threads(tasks), tasks);
    EXPECT_EQ(open_fds(), fds);
    EXPECT_EQ(stty_g(), before);
    // With ten attempts this is index 7, the eighth, which leaves indexes 8 and 9 to show growth.
    if (attempt == ATTEMPTS - 3) {
      bytes = allocated_bytes();
    }
  }
  EXPECT_EQ(allocated_bytes(), bytes) << "held after two more failed start-ups";
  // True even when an expectation above failed: those are recorded by gtest, and false means only
  // that a warm start failed.
  return true;
}

uint64_t fnv1a(const void* bytes, size_t len, uint64_t h) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  for (size_t i = 0; i < len; ++i) {
    // The product wraps modulo 2^64. Since h carries the whole state, summing "ab" and then "c"
    // from that result equals summing "abc" at once.
    h = (h ^ p[i]) * 0x100000001b3ull;
  }
  return h;
}

int FdRecord::data_cb(gxfdplane* n, const void* buf, size_t len, void* curry) {
  auto* r = static_cast<FdRecord*>(curry);
  const char* text = static_cast<const char*>(buf);
  {
    std::lock_guard<std::mutex> g(r->m);
    if (text[len] != '\0' || len > 515) {
      r->framed = false;
    }
    if (r->dones > 0) {
      r->data_after_done = true;
    }
    if (r->keep) {
      r->data.append(text, len);
    }
    r->chunks.push_back(len);
    r->sum = fnv1a(text, len, r->sum);
    r->bytes += len;
  }
  r->cv.notify_all();
  return r->on_data ? r->on_data(n, text, len) : 0;
}

int FdRecord::done_cb(gxfdplane* n, int fderrno, void* curry) {
  auto* r = static_cast<FdRecord*>(curry);
  {
    std::lock_guard<std::mutex> g(r->m);
    ++r->dones;
    r->err = fderrno;
  }
  // Waiters may wake before on_done has run, and r is still read below, so the record must outlive
  // the callback and not just wait_done.
  r->cv.notify_all();
  if (r->on_done) {
    r->on_done(n, fderrno);
  }
  return 0;
}

bool FdRecord::wait(const std::function<bool(FdRecord&)>& pred, Millis limit) {
  std::unique_lock<std::mutex> g(m);
  // pred runs with m held: it may read the fields but must not lock m or call wait itself.
  return cv.wait_for(g, limit, [&] { return pred(*this); });
}

namespace {

// The characters of s as byte ranges: each valid UTF-8 sequence one unit, every other byte a
// unit of its own.
std::vector<std::pair<size_t, size_t>> units(const std::string& s) {
  std::vector<std::pair<size_t, size_t>> out;
  for (size_t i = 0; i < s.size();) {
    mbstate_t st{};
    wchar_t wc = 0;
    size_t r = mbrtowc(&wc, s.data() + i, s.size() - i, &st);
    // 0 is a NUL, -1 an invalid sequence and -2 one cut off by the end of s. Stepping one byte
    // keeps the loop moving: "\xe2\x82" before a letter gives two units of one byte.
    if (r == 0 || r == static_cast<size_t>(-1) || r == static_cast<size_t>(-2)) {
      r = 1;  // a NUL, or a byte of no character
    }
    out.emplace_back(i, r);
    i += r;
  }
  return out;
}

int count_entries(const char* dir) {
  DIR* d = opendir(dir);
  if (d == nullptr) {
    return -1;
  }
  int n = 0;
  while (const dirent* e = readdir(d)) {
    if (e->d_name[0] != '.') {
      ++n;
    }
  }
  closedir(d);
  return n;
}

}  // namespace

std::string straddling_text(size_t blocks) {
  const char* chars[] = {"\u00e9", "\u20ac", "\U0001F600"};  // 2, 3 and 4 bytes
  std::string s;
  for (size_t k = 1; k <= blocks; ++k) {
    const std::string c = chars[k % 3];
    // Between 1 and size - 1, so the character has bytes on both sides of the boundary. For k = 1
    // the 3-byte character gets 2: it starts at 510 and its last byte is at 512.
    const size_t before = 1 + k % (c.size() - 1);  // bytes of it before the boundary
    while (s.size() < 512 * k - before) {
      switch (s.size() % 97) {
        case 13:
          s += '\xff';
          break;
        case 40:
          s += '\x80';
          break;
        case 70:
          s += "\xe2\x82";  // truncated, then ASCII
          break;
        default:
          s += static_cast<char>('a' + s.size() % 26);
      }
    }
    // The two-byte filler can overshoot by one; this trims it so that the character starts exactly
    // where planned.
    s.resize(512 * k - before);
    s += c;
  }
  s += "\xf0\x9f";  // the input ends in the middle of a character
  return s;
}

std::string split_character(const std::string& text, const std::vector<size_t>& chunks) {
  const auto u = units(text);
  size_t unit = 0;
  size_t end = 0;
  for (size_t i = 0; i < chunks.size(); ++i) {
    end += chunks[i];
    if (i + 1 == chunks.size()) {
      break;
    }
    while (unit < u.size() && u[unit].first + u[unit].second <= end) {
      ++unit;
    }
    if (unit < u.size() && u[unit].first != end) {
      return "chunk " + std::to_string(i) + " ends at " + std::to_string(end) +
             ", inside the character at " + std::to_string(u[unit].first);
    }
  }
  return end == text.size() ? ""
                            : "the chunks hold " + std::to_string(end) + " bytes, not " +
                                  std::to_string(text.size());
}

int open_fds() { return count_entries("/proc/self/fd") - 1; }  // less the directory's own

int thread_count() { return count_entries("/proc/self/task"); }

int wait_threads(int want, Millis limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  int n = thread_count();
  while (n != want && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    n = thread_count();
  }
  return n;
}

void become_subreaper() { (void)prctl(PR_SET_CHILD_SUBREAPER, 1); }

bool no_children_left(Millis limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // 0 means children remain but none has exited. Exit statuses are dropped, so a caller that
    // needs one must collect it first.
    const pid_t r = waitpid(-1, nullptr, WNOHANG);
    if (r > 0) {
      continue;
    }
    if (r < 0 && errno == ECHILD) {
      return true;
    }
    if (std::chrono::steady_clock::now() >= until) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace gxtest
