// watch.cpp: the descriptor-plane record and the process counts.
#include "watch.h"

#include <dirent.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace gxtest {

uint64_t fnv1a(const void* bytes, size_t len, uint64_t h) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  for (size_t i = 0; i < len; ++i) {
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
  r->cv.notify_all();
  if (r->on_done) {
    r->on_done(n, fderrno);
  }
  return 0;
}

bool FdRecord::wait(const std::function<bool(FdRecord&)>& pred, Millis limit) {
  std::unique_lock<std::mutex> g(m);
  return cv.wait_for(g, limit, [&] { return pred(*this); });
}

namespace {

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
