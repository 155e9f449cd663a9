// watch.h: what descriptor-plane and subprocess tests watch: the callbacks' record with timed
// waits, and the process's descriptor, thread and child counts and its heap.
#pragma once

#include <glyphane/glyphane.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "command.h"

namespace gxtest {

// FNV-1a over bytes, continued from h: the checksum both ends of a stream compute.
uint64_t fnv1a(const void* bytes, size_t len, uint64_t h = 0xcbf29ce484222325ull);

// What a descriptor plane's callbacks saw, under a lock; the callbacks below record into it.
// on_data and on_done, when set, run inside the callbacks (on the reader thread) after the
// record is updated, without the lock; on_data's result is the callback's.
struct FdRecord {
  std::mutex m;
  std::condition_variable cv;
  bool keep = true;            // keep the bytes in `data` (else only the checksum)
  std::string data;            // every byte handed over, in order
  std::vector<size_t> chunks;  // the length of each chunk
  uint64_t sum = 0xcbf29ce484222325ull;
  size_t bytes = 0;
  bool framed = true;  // every chunk had a NUL after it and at most 515 bytes
  int dones = 0;       // done callbacks
  int err = -1;        // the last done's error number
  bool data_after_done = false;
  std::function<int(gxfdplane*, const char*, size_t)> on_data;
  std::function<void(gxfdplane*, int)> on_done;

  static int data_cb(gxfdplane* n, const void* buf, size_t len, void* curry);
  static int done_cb(gxfdplane* n, int fderrno, void* curry);

  // Waits (at most limit) until pred holds under the lock; its last value.
  bool wait(const std::function<bool(FdRecord&)>& pred, Millis limit = Millis{10000});
  bool wait_done(Millis limit = Millis{10000}) {
    return wait([](FdRecord& r) { return r.dones > 0; }, limit);
  }
  bool wait_bytes(size_t n, Millis limit = Millis{10000}) {
    return wait([n](FdRecord& r) { return r.bytes >= n; }, limit);
  }
};

// Text whose multibyte characters straddle every 512-byte boundary (blocks of them) at
// every offset, with invalid bytes between them (a lone lead byte, a stray continuation, a
// truncated sequence) and a truncated character at its end.
std::string straddling_text(size_t blocks);
// Where a run of chunks of the given lengths, together text, first ends inside a UTF-8
// character (the last chunk aside): a description, or "" when none does and the lengths add
// up to the text.
std::string split_character(const std::string& text, const std::vector<size_t>& chunks);

// Entries of /proc/self/fd and /proc/self/task.
int open_fds();
int thread_count();
// Waits (at most limit) until the thread count is `want`; the last count seen. A joined
// thread's entry can outlive the join for a moment (the kernel wakes the joiner before it has
// removed the task), and a detached thread ends in its own time.
int wait_threads(int want, Millis limit = Millis{10000});

// Bytes the process holds allocated, as the allocator counts them (under AddressSanitizer,
// its own count). The C library counts a freed block its thread cache keeps (up to 7 of each
// size) as held, so only a count that still grows once repeated work has filled that cache
// tells of a leak. Every thread allocates from the main arena (single_arena), the one
// mallinfo2 counts the blocks of.
size_t allocated_bytes();
// Makes every thread allocate from the main arena; before any thread starts.
void single_arena();
// True under AddressSanitizer, whose quarantine keeps freed memory resident: peak resident
// sizes then say nothing of what a program holds.
bool heap_quarantined();

// In a test terminal's child: start-up (start, which stops a context that came up and says
// whether one did) runs ten times with `site` armed to fail after `skips` passing hits. Each
// must fail at the site and leave no thread, descriptor or change of the terminal's settings
// behind, and the last two may not leave the heap larger (before them the allocator's caches
// hold what the failing path frees). Two whole starts and stops (warm, false when one failed)
// go first: what a process keeps from its first start-ups for good (the C library's locale
// names, the escape expander's buffer, a cached thread stack) is then in place.
bool expect_startups_fail_cleanly(int site, int skips, const std::function<bool()>& warm,
                                  const std::function<bool()>& start);

// Makes this process the reaper of orphaned descendants, so that the grandchildren of a
// killed child come back to it.
void become_subreaper();
// Reaps every child that has exited until none is left; false when one is still running
// when limit passes. Only for when the library holds no child of its own.
bool no_children_left(Millis limit = Millis{10000});

}  // namespace gxtest
