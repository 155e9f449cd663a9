// egcpool.h: the cluster pool that holds a plane's grapheme clusters longer than four bytes,
// the cluster segmentation every text path uses, and storing a measured cluster into a cell.
#pragma once

#include <glyphane/glyphane.h>
#include <unictype.h>
#include <unigbrk.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>

#include "logging.h"

static_assert(sizeof(gxcell) == 16, "a cell is 16 bytes");
// The inline form keeps the cluster's bytes in memory order and the pooled form puts its
// marker in the most significant byte: the two meet only on a little-endian machine.
static_assert(std::endian::native == std::endian::little, "cells assume little-endian words");

struct egcpool {
  char* pool = nullptr;  // poolsize bytes; null when nothing was ever stored
  int poolsize = 0;      // bytes allocated, never above EGCPOOL_MAXSIZE
  int poolused = 0;      // bytes held by clusters, each counted with its NUL
  int poolwrite = 0;     // where the next search starts: just past the last cluster stored
};

// Offsets are 24 bits wide.
inline constexpr int EGCPOOL_MAXSIZE = 0x1000000;
inline constexpr int EGCPOOL_MINSIZE = 512;

// A pooled cell holds this marker in its cluster word's top byte. No inline UTF-8 cluster can
// end in 0x01 (a control character, which cells refuse), so the forms never collide.
inline constexpr uint32_t CELL_POOLED_MARK = 0x01000000u;
// The zero-width joiner: it joins the next character to its cluster.
inline constexpr wchar_t EGC_ZWJ = 0x200D;

[[nodiscard]] inline uint32_t cell_egc_idx(const gxcell* c) { return c->gcluster & 0x00ffffffu; }
[[nodiscard]] inline bool cell_extended_p(const gxcell* c) {
  return (c->gcluster & 0xff000000u) == CELL_POOLED_MARK;
}
[[nodiscard]] inline bool cell_simple_p(const gxcell* c) { return !cell_extended_p(c); }

inline void egcpool_init(egcpool* p) { *p = egcpool{}; }

// Frees the store; the pool is empty again and can be reused.
inline void egcpool_dump(egcpool* p) {
  free(p->pool);
  egcpool_init(p);
}

// Growth is due when fewer than len bytes are free, or when 10% or less of the store is free.
[[nodiscard]] inline bool egcpool_alloc_justified(const egcpool* p, size_t len) {
  const int64_t avail = int64_t{p->poolsize} - p->poolused;
  return avail < 0 || static_cast<uint64_t>(avail) < len || avail * 10 <= p->poolsize;
}

// Doubles the store (at least to EGCPOOL_MINSIZE) until it has grown by len bytes; the new
// bytes are zero. -1 past EGCPOOL_MAXSIZE or when the allocation fails.
[[nodiscard]] inline int egcpool_grow(egcpool* p, size_t len) {
  int64_t newsize = std::max<int64_t>(EGCPOOL_MINSIZE, int64_t{p->poolsize} * 2);
  while (newsize <= EGCPOOL_MAXSIZE && static_cast<uint64_t>(newsize - p->poolsize) < len) {
    newsize *= 2;
  }
  if (newsize > EGCPOOL_MAXSIZE) {
    return -1;
  }
  auto* grown = static_cast<char*>(realloc(p->pool, static_cast<size_t>(newsize)));
  if (grown == nullptr) {
    return -1;
  }
  memset(grown + p->poolsize, 0, static_cast<size_t>(newsize - p->poolsize));
  p->pool = grown;
  p->poolsize = static_cast<int>(newsize);
  return 0;
}

namespace egcpool_detail {

// First fit for len zero bytes at a position that is 0 or follows a zero byte (a zero right
// after a cluster is its terminator), searching [from, to) for windows that end by poolsize.
// Linear: a window that meets a used byte resumes the search just past that byte.
[[nodiscard]] inline int find_fit(const egcpool* p, int from, int to, int len) {
  const int last = std::min(to, p->poolsize - len + 1);
  int pos = from;
  while (pos < last) {
    if (pos > 0 && p->pool[pos - 1] != 0) {
      ++pos;
      continue;
    }
    int k = 0;
    while (k < len && p->pool[pos + k] == 0) {
      ++k;
    }
    if (k == len) {
      return pos;
    }
    pos += k + 1;  // pos + k is in use, so no window through it fits
  }
  return -1;
}

// One search pass: from poolwrite to the end of the store, then from its start back to
// poolwrite. -1 when no gap of len bytes exists.
[[nodiscard]] inline int search(const egcpool* p, int len) {
  if (p->pool == nullptr || len > p->poolsize) {
    return -1;
  }
  const int fit = find_fit(p, p->poolwrite, p->poolsize, len);
  return fit >= 0 ? fit : find_fit(p, 0, p->poolwrite, len);
}

}  // namespace egcpool_detail

// Stores the ulen bytes at egc (no NUL among them) with a terminating NUL and returns their
// offset, or -1: a cluster of at most one byte, a NUL inside it, or no room even after growth.
// egc may point into this very pool: it is copied before the store can move.
[[nodiscard]] inline int egcpool_stash(egcpool* p, const char* egc, size_t ulen) {
  const size_t len = ulen + 1;
  if (len <= 2 || len > static_cast<size_t>(EGCPOOL_MAXSIZE) || memchr(egc, 0, ulen) != nullptr) {
    return -1;
  }
  std::unique_ptr<char[]> copy;
  int pos = -1;
  for (int pass = 0; pass < 2 && pos < 0; ++pass) {
    if (pass > 0 || egcpool_alloc_justified(p, len)) {
      if (copy == nullptr) {
        copy.reset(new (std::nothrow) char[len]);
        if (copy == nullptr) {
          return -1;
        }
        memcpy(copy.get(), egc, ulen);
        copy[ulen] = '\0';
        egc = copy.get();
      }
      if (egcpool_grow(p, len) < 0 && pass > 0) {
        return -1;
      }
    }
    pos = egcpool_detail::search(p, static_cast<int>(len));
  }
  if (pos < 0) {
    return -1;
  }
  memcpy(p->pool + pos, egc, ulen);
  p->pool[pos + static_cast<int>(ulen)] = '\0';
  p->poolwrite = pos + static_cast<int>(len);
  p->poolused += static_cast<int>(len);
  return pos;
}

// Zeroes the cluster at offset and returns its bytes to the pool. poolwrite does not move.
inline void egcpool_release(egcpool* p, uint32_t offset) {
  if (p->pool == nullptr || offset >= static_cast<uint32_t>(p->poolsize)) {
    return;
  }
  char* const start = p->pool + offset;
  const size_t room = static_cast<size_t>(p->poolsize) - offset;
  const auto* nul = static_cast<const char*>(memchr(start, 0, room));
  const size_t bytes = nul ? static_cast<size_t>(nul - start) : room;
  memset(start, 0, bytes);
  p->poolused -= static_cast<int>(bytes + 1);
}

// A cell's text: the pool's bytes for a pooled cell, else the cell's own inline bytes (the
// backstop terminates them). A pooled offset outside the store reads as the empty string.
[[nodiscard]] inline const char* egcpool_extended_gcluster(const egcpool* p, const gxcell* c) {
  if (cell_simple_p(c)) {
    return reinterpret_cast<const char*>(&c->gcluster);
  }
  const uint32_t idx = cell_egc_idx(c);
  if (p == nullptr || p->pool == nullptr || idx >= static_cast<uint32_t>(p->poolsize)) {
    return "";
  }
  return p->pool + idx;
}

// Makes dst a byte-for-byte copy of src with its counters; dst's old store is freed.
[[nodiscard]] inline int egcpool_dup(egcpool* dst, const egcpool* src) {
  char* store = nullptr;
  if (src->poolsize > 0) {
    store = static_cast<char*>(malloc(static_cast<size_t>(src->poolsize)));
    if (store == nullptr) {
      return -1;
    }
    memcpy(store, src->pool, static_cast<size_t>(src->poolsize));
  }
  free(dst->pool);
  *dst = *src;
  dst->pool = store;
  return 0;
}

// Releases the cell's pool entry, if it has one, and empties its cluster and width.
inline void cell_release_pool(egcpool* p, gxcell* c) {
  if (cell_extended_p(c) && p != nullptr) {
    egcpool_release(p, cell_egc_idx(c));
  }
  c->gcluster = 0;
  c->width = 0;
}

// Writes a glyph straight into a cell: the old cluster is released, then the glyph's bytes
// are stored inline (up to four) or in the pool, and width becomes cols. Style and channels
// are the caller's. -1 when the glyph cannot be stored; the cell is then empty. The glyph may
// be the cell's own text.
[[nodiscard]] inline int pool_blit_direct(egcpool* p, gxcell* c, const char* glyph, int bytes,
                                          int cols) {
  if (bytes < 0 || cols < 0 || cols > 0xff) {
    cell_release_pool(p, c);
    return -1;
  }
  if (bytes <= 4) {
    uint32_t word = 0;
    memcpy(&word, glyph, static_cast<size_t>(bytes));
    cell_release_pool(p, c);
    if ((word & 0xff000000u) == CELL_POOLED_MARK) {
      return -1;  // a fourth byte of 0x01 would read as a pool offset
    }
    c->gcluster = word;
    c->width = static_cast<uint8_t>(cols);
    return 0;
  }
  // Releasing first would zero the text if the glyph is this cell's own cluster.
  std::unique_ptr<char[]> own;
  const auto at = reinterpret_cast<uintptr_t>(glyph);
  const auto base = reinterpret_cast<uintptr_t>(p != nullptr ? p->pool : nullptr);
  if (cell_extended_p(c) && base != 0 && at >= base &&
      at < base + static_cast<uintptr_t>(p->poolsize)) {
    own.reset(new (std::nothrow) char[static_cast<size_t>(bytes)]);
    if (own == nullptr) {
      cell_release_pool(p, c);
      return -1;
    }
    memcpy(own.get(), glyph, static_cast<size_t>(bytes));
    glyph = own.get();
  }
  cell_release_pool(p, c);
  if (p == nullptr) {
    return -1;
  }
  const int offset = egcpool_stash(p, glyph, static_cast<size_t>(bytes));
  if (offset < 0) {
    return -1;
  }
  c->gcluster = CELL_POOLED_MARK + static_cast<uint32_t>(offset);
  c->width = static_cast<uint8_t>(cols);
  return 0;
}

// ==== cluster segmentation ====

// Control characters always stand alone: C0, DEL and C1.
[[nodiscard]] inline bool egc_control_p(wchar_t wc) {
  return wc < 0x20 || (wc >= 0x7f && wc < 0xa0);
}

// True when the bytes hold a control character in UTF-8 (C0 and DEL as one byte, C1 as 0xC2
// followed by 0x80..0x9F), or a NUL.
[[nodiscard]] inline bool egc_has_control(const char* egc, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    const auto b = static_cast<unsigned char>(egc[i]);
    if (b < 0x20 || b == 0x7f) {
      return true;
    }
    if (b == 0xc2 && i + 1 < bytes) {
      const auto next = static_cast<unsigned char>(egc[i + 1]);
      if (next >= 0x80 && next < 0xa0) {
        return true;
      }
    }
  }
  return false;
}

namespace egcpool_detail {

// Decodes one code point (at most four bytes, never past a NUL) with the locale's multibyte
// conversion. Returns its bytes (0 at the NUL), or -1 for invalid UTF-8: a bad or truncated
// sequence, an overlong form, a surrogate or a value past U+10FFFF (the runtime accepts the
// last two, so they are refused here).
[[nodiscard]] inline int decode(const char* s, wchar_t* wc) {
  if (*s == '\0') {
    *wc = 0;
    return 0;
  }
  mbstate_t mbs{};
  const size_t r = mbrtowc(wc, s, strnlen(s, 4), &mbs);
  if (r == static_cast<size_t>(-1) || r == static_cast<size_t>(-2) || r == 0) {
    return -1;
  }
  const auto cp = static_cast<uint32_t>(*wc);
  if (cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) {
    return -1;
  }
  return static_cast<int>(r);
}

// The first bytes of an invalid string for a log line: printable ASCII as it is, anything
// else as \xHH, at most 32 bytes. The caller's raw bytes never reach the terminal this way.
struct logtext {
  static constexpr int kMaxBytes = 32;
  char text[kMaxBytes * 4 + 4] = {};
  explicit logtext(const char* s) {
    static constexpr char kHex[] = "0123456789abcdef";
    char* out = text;
    int i = 0;
    for (; i < kMaxBytes && s[i] != '\0'; ++i) {
      const auto b = static_cast<unsigned char>(s[i]);
      if (b >= 0x20 && b < 0x7f && b != '\\') {
        *out++ = static_cast<char>(b);
      } else {
        *out++ = '\\';
        *out++ = 'x';
        *out++ = kHex[b >> 4];
        *out++ = kHex[b & 0xf];
      }
    }
    if (s[i] != '\0') {
      memcpy(out, "...", 3);
    }
  }
};

}  // namespace egcpool_detail

// The byte length of the first extended grapheme cluster of the NUL-terminated UTF-8 string
// gcluster, with its columns through colcount; -1 when the string starts with invalid UTF-8.
// Breaks follow the grapheme-break rule between neighbours; a zero-width joiner suppresses
// the next break only; a variation selector ends its cluster; a control character is always
// a cluster of its own; invalid bytes after the first character end the cluster (the next
// measure fails on them). The columns are the locale's width of the first code point, at
// least 1, or 0 when the cluster starts with a joiner. The empty string is 0 bytes, 1 column.
// Needs a UTF-8 locale.
[[nodiscard]] inline int utf8_egc_len(const char* gcluster, int* colcount) {
  // Printable ASCII followed by ASCII (or the end) is a cluster of one byte: of all ASCII
  // pairs only CR LF lacks a break, and controls stand alone anyway.
  const auto lead = static_cast<unsigned char>(gcluster[0]);
  if (lead >= 0x20 && lead < 0x7f && static_cast<unsigned char>(gcluster[1]) < 0x80) {
    *colcount = 1;
    return 1;
  }
  int bytes = 0;
  wchar_t prev = 0;
  bool joined = false;  // the previous character was a joiner: no break before this one
  *colcount = 0;
  for (;;) {
    wchar_t wc = 0;
    const int r = egcpool_detail::decode(gcluster + bytes, &wc);
    if (r < 0) {
      if (bytes > 0) {
        break;
      }
      logerror("invalid UTF8: %s", egcpool_detail::logtext(gcluster).text);
      return -1;
    }
    if (r == 0) {
      if (bytes == 0) {
        *colcount = 1;
      }
      break;
    }
    if (bytes > 0) {
      if (egc_control_p(wc) || egc_control_p(prev)) {
        break;
      }
      if (!joined && uc_is_grapheme_break(static_cast<ucs4_t>(prev), static_cast<ucs4_t>(wc))) {
        break;
      }
      if (bytes > INT_MAX - r) {
        logerror("cluster too long");
        return -1;
      }
    } else {
      *colcount = wc == EGC_ZWJ ? 0 : std::max(1, wcwidth(wc));
    }
    bytes += r;
    if (uc_is_property_variation_selector(static_cast<ucs4_t>(wc))) {
      break;
    }
    joined = wc == EGC_ZWJ;
    prev = wc;
  }
  return bytes;
}

// Stores an already measured cluster into a cell: control characters are refused, clusters
// of up to four bytes go inline, longer ones into the pool, width becomes cols. Returns bytes,
// or -1 with the cell empty (styles and channels untouched).
[[nodiscard]] inline int cell_load_measured(egcpool* p, gxcell* c, const char* egc, int bytes,
                                            int cols) {
  if (bytes < 0 || cols < 0 || egc_has_control(egc, bytes)) {
    cell_release_pool(p, c);
    return -1;
  }
  if (pool_blit_direct(p, c, egc, bytes, cols) < 0) {
    return -1;
  }
  return bytes;
}
