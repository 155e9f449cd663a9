// fbuf.h: the growable output buffer every bulk write is built in, and the blocking write
// that sends it. Frames, the banner, the start and stop sequences and bitmap payloads are
// gathered here and leave in one write.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "logging.h"

struct fbuf {
  uint64_t size = 0;    // bytes allocated; never 0 while the buffer is in use
  uint64_t used = 0;    // bytes holding data, never above size
  char* buf = nullptr;  // not NUL-terminated
};

inline constexpr uint64_t FBUF_INITIAL = 0x200000;  // the render buffer: 2 MiB
inline constexpr uint64_t FBUF_INITIAL_SMALL = 4096;

[[nodiscard]] inline int fbuf_initgrow(fbuf* f, bool small) {
  f->size = small ? FBUF_INITIAL_SMALL : FBUF_INITIAL;
  f->used = 0;
  f->buf = static_cast<char*>(malloc(f->size));
  if (f->buf == nullptr) {
    f->size = 0;
    return -1;
  }
  return 0;
}

[[nodiscard]] inline int fbuf_init(fbuf* f) { return fbuf_initgrow(f, false); }
[[nodiscard]] inline int fbuf_init_small(fbuf* f) { return fbuf_initgrow(f, true); }

inline void fbuf_reset(fbuf* f) { f->used = 0; }

// Makes room for n more bytes by doubling. A buffer of size 0 (never initialised, or freed)
// starts from the small size rather than doubling zero for ever.
[[nodiscard]] inline int fbuf_grow(fbuf* f, size_t n) {
  if (f->size - f->used >= n) {
    return 0;
  }
  uint64_t size = f->size ? f->size : FBUF_INITIAL_SMALL;
  while (size - f->used < n) {
    if (size & 0x8000000000000000ull) {
      return -1;
    }
    size *= 2;
  }
  if (size & 0x8000000000000000ull) {
    return -1;
  }
  void* tmp = realloc(f->buf, size);
  if (tmp == nullptr) {
    return -1;
  }
  f->buf = static_cast<char*>(tmp);
  f->size = size;
  return 0;
}

[[nodiscard]] inline int fbuf_reserve(fbuf* f, size_t len) { return fbuf_grow(f, len); }

inline int fbuf_putc(fbuf* f, char c) {
  if (fbuf_grow(f, 1)) {
    return -1;
  }
  f->buf[f->used++] = c;
  return 1;
}

// The result is the length appended, so a run too long to report as an int is refused.
inline int fbuf_putn(fbuf* f, const char* s, size_t len) {
  if (len > INT_MAX || fbuf_grow(f, len)) {
    return -1;
  }
  if (len) {
    memcpy(f->buf + f->used, s, len);
  }
  f->used += len;
  return static_cast<int>(len);
}

inline int fbuf_puts(fbuf* f, const char* s) { return fbuf_putn(f, s, strlen(s)); }

// Formats into the free room after reserving 512 bytes; text that does not fit fails
// without growing a second time, leaving used unchanged.
inline int fbuf_vprintf(fbuf* f, const char* fmt, va_list va) {
  if (fbuf_grow(f, 512)) {
    return -1;
  }
  const size_t room = f->size - f->used;
  const int r = vsnprintf(f->buf + f->used, room, fmt, va);
  if (r < 0 || static_cast<size_t>(r) >= room) {
    return -1;
  }
  f->used += r;
  return r;
}

inline int fbuf_printf(fbuf* f, const char* fmt, ...) GXPRINTF(2, 3);
inline int fbuf_printf(fbuf* f, const char* fmt, ...) {
  va_list va;
  va_start(va, fmt);
  const int r = fbuf_vprintf(f, fmt, va);
  va_end(va);
  return r;
}

inline int fbuf_putint(fbuf* f, int n) { return fbuf_printf(f, "%d", n); }

// Appends an escape; a null escape (absent from the terminal description) is -1.
inline int fbuf_emit(fbuf* f, const char* esc) {
  if (esc == nullptr) {
    return -1;
  }
  return fbuf_puts(f, esc) < 0 ? -1 : 0;
}

inline void fbuf_free(fbuf* f) {
  free(f->buf);
  f->buf = nullptr;
  f->size = 0;
  f->used = 0;
}

// Writes every byte. EINTR retries at once; EAGAIN and EWOULDBLOCK wait in poll for the
// descriptor to take more (a non-blocking descriptor must not spin the CPU); EBUSY pauses a
// millisecond, since poll reports a busy device writable at once. A write of 0 bytes cannot
// make progress and is an error.
[[nodiscard]] inline int blocking_write(int fd, const char* buf, size_t buflen) {
  size_t written = 0;
  while (written < buflen) {
    const ssize_t w = write(fd, buf + written, buflen - written);
    if (w > 0) {
      written += static_cast<size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) {
      continue;
    }
    if (w < 0 && errno == EBUSY) {
      poll(nullptr, 0, 1);
      continue;
    }
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      struct pollfd pfd = {fd, POLLOUT, 0};
      if (poll(&pfd, 1, -1) < 0 && errno != EINTR) {
        GX_LOG_AS(GXLOGLEVEL_ERROR, "blocking_write", "Error writing out data on %d (%s)", fd,
                  strerror(errno));
        return -1;
      }
      continue;
    }
    GX_LOG_AS(GXLOGLEVEL_ERROR, "blocking_write", "Error writing out data on %d (%s)", fd,
              w == 0 ? "no progress" : strerror(errno));
    return -1;
  }
  return 0;
}

// Flushes the stream, then writes the buffer to the stream's descriptor. The buffer is
// emptied even when the write fails, so a failed frame is never written twice.
[[nodiscard]] inline int fbuf_flush(fbuf* f, FILE* fp) {
  int ret = 0;
  if (f->used) {
    if (fflush(fp) == EOF) {
      logerror("Unrecoverable error flushing io (%s)", strerror(errno));
      ret = -1;
    } else if (blocking_write(fileno(fp), f->buf, f->used)) {
      ret = -1;
    }
  }
  f->used = 0;
  return ret;
}

[[nodiscard]] inline int fbuf_finalize(fbuf* f, FILE* fp) {
  const int ret = fbuf_flush(f, fp);
  fbuf_free(f);
  return ret;
}
