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
// The zero-width joiner: it joins a pictograph to the one before it.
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
// An offset that starts no stored cluster (a cell released twice through a copy of it, a
// cell of another plane) changes nothing, so it can neither cut another cluster short nor
// miscount the pool.
inline void egcpool_release(egcpool* p, uint32_t offset) {
  if (p->pool == nullptr || offset >= static_cast<uint32_t>(p->poolsize) || p->pool[offset] == 0 ||
      (offset > 0 && p->pool[offset - 1] != 0)) {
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

// Decodes one code point of strict UTF-8, never reading past a NUL. Returns its bytes (0 at
// the NUL), or -1 for invalid UTF-8: a stray continuation byte, a bad or truncated sequence,
// an overlong form, a surrogate or a value past U+10FFFF. Needs no locale.
[[nodiscard]] inline int decode(const char* s, wchar_t* wc) {
  const auto* u = reinterpret_cast<const unsigned char*>(s);
  const auto cont = [u](int i) { return (u[i] & 0xc0u) == 0x80u; };
  const uint32_t b0 = u[0];
  uint32_t cp = 0;
  int len = 0;
  if (b0 < 0x80) {
    *wc = static_cast<wchar_t>(b0);
    return b0 ? 1 : 0;
  }
  if (b0 < 0xc2) {
    return -1;  // a continuation byte, or the lead of an overlong two-byte form
  }
  if (b0 < 0xe0) {
    if (!cont(1)) {
      return -1;
    }
    cp = ((b0 & 0x1f) << 6) | (u[1] & 0x3fu);
    len = 2;
  } else if (b0 < 0xf0) {
    if (!cont(1) || !cont(2)) {
      return -1;
    }
    cp = ((b0 & 0x0f) << 12) | ((u[1] & 0x3fu) << 6) | (u[2] & 0x3fu);
    if (cp < 0x800 || (cp >= 0xd800 && cp <= 0xdfff)) {
      return -1;
    }
    len = 3;
  } else if (b0 < 0xf5) {
    if (!cont(1) || !cont(2) || !cont(3)) {
      return -1;
    }
    cp = ((b0 & 0x07) << 18) | ((u[1] & 0x3fu) << 12) | ((u[2] & 0x3fu) << 6) | (u[3] & 0x3fu);
    if (cp < 0x10000 || cp > 0x10ffff) {
      return -1;
    }
    len = 4;
  } else {
    return -1;
  }
  *wc = static_cast<wchar_t>(cp);
  return len;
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

namespace egcpool_detail {

// Regional indicators: two of them make a flag.
[[nodiscard]] inline bool regional_p(wchar_t wc) { return wc >= 0x1f1e6 && wc <= 0x1f1ff; }

// True when the break between prev and wc depends on more than the two of them: after a
// joiner (a pictograph joins only when a pictograph, perhaps with marks, came before the
// joiner) and between regional indicators (they pair from the start of their run). Every
// other break is the pair's alone.
[[nodiscard]] inline bool break_needs_context_p(wchar_t prev, wchar_t wc) {
  return prev == EGC_ZWJ || (regional_p(prev) && regional_p(wc));
}

// The end of the run of valid, non-control characters of s that starts at from, looking at
// no more than limit bytes past from; *stopped tells whether the run ended (a NUL, invalid
// bytes or a control character) rather than reached the limit.
[[nodiscard]] inline size_t valid_run_end(const char* s, size_t from, size_t limit, bool* stopped) {
  size_t at = from;
  *stopped = false;
  while (at - from < limit) {
    wchar_t wc = 0;
    const int r = decode(s + at, &wc);
    if (r <= 0 || egc_control_p(wc)) {
      *stopped = true;
      break;
    }
    at += static_cast<size_t>(r);
  }
  return at;
}

// The first cluster of s when its bytes [0, known) are valid characters and one cluster as far
// as they go: libunistring's full grapheme-break algorithm (UAX #29) over the string from its
// start, over a window that doubles until a break lies inside it or the run of characters
// ends. Linear in the cluster's length. -1 when memory runs out.
[[nodiscard]] inline int first_cluster_in_context(const char* s, size_t known) {
  size_t window = known + 32;
  size_t end = known;
  for (;;) {
    bool stopped = false;
    end = valid_run_end(s, end, window - std::min(window, end), &stopped);
    if (end > static_cast<size_t>(INT_MAX)) {
      logerror("cluster too long");
      return -1;
    }
    std::unique_ptr<char[]> heap;
    char local[128];
    char* breaks = local;
    if (end > sizeof(local)) {
      heap.reset(new (std::nothrow) char[end]);
      if (heap == nullptr) {
        return -1;
      }
      breaks = heap.get();
    }
    u8_grapheme_breaks(reinterpret_cast<const uint8_t*>(s), end, breaks);
    const auto* next = static_cast<const char*>(memchr(breaks + 1, 1, end - 1));
    if (next != nullptr) {
      return static_cast<int>(next - breaks);
    }
    if (stopped || end < window) {
      return static_cast<int>(end);
    }
    window *= 2;
  }
}

// The columns of the cluster s of bytes bytes: the locale's width of its first code point, at
// least 1; none for a cluster made of zero-width format characters (a joiner, U+200B, the
// direction marks U+200E and U+200F, U+2060, U+FEFF ...), which terminals give no cell.
[[nodiscard]] inline int cluster_columns(const char* s, int bytes, wchar_t first) {
  const int w = wcwidth(first);
  if (w > 0) {
    return w;
  }
  if (!uc_is_general_category_withtable(static_cast<ucs4_t>(first), UC_CATEGORY_MASK_Cf)) {
    return 1;  // a mark standing first, an unassigned code point
  }
  for (int at = 0; at < bytes;) {
    wchar_t wc = 0;
    const int r = decode(s + at, &wc);
    if (r <= 0) {
      break;
    }
    if (wcwidth(wc) > 0) {
      return 1;  // something visible joined the format character
    }
    at += r;
  }
  return 0;
}

}  // namespace egcpool_detail

// The byte length of the first extended grapheme cluster of the NUL-terminated UTF-8 string
// gcluster, with its columns through colcount; -1 when the string starts with invalid UTF-8.
// Clusters follow Unicode's extended grapheme cluster rules (UAX #29, as libunistring
// implements them), except that a control character is always a cluster of its own (so CR LF
// is two); invalid bytes after the first character end the cluster (the next measure fails on
// them). The columns are the locale's width of the first code point, at least 1, or 0 for a
// cluster of zero-width format characters. The empty string is 0 bytes, 1 column. Needs a
// UTF-8 locale.
[[nodiscard]] inline int utf8_egc_len(const char* gcluster, int* colcount) {
  // Printable ASCII followed by ASCII (or the end) is a cluster of one byte: of all ASCII
  // pairs only CR LF lacks a break, and controls stand alone anyway.
  const auto lead = static_cast<unsigned char>(gcluster[0]);
  if (lead >= 0x20 && lead < 0x7f && static_cast<unsigned char>(gcluster[1]) < 0x80) {
    *colcount = 1;
    return 1;
  }
  wchar_t first = 0;
  const int r0 = egcpool_detail::decode(gcluster, &first);
  if (r0 < 0) {
    logerror("invalid UTF8: %s", egcpool_detail::logtext(gcluster).text);
    *colcount = 0;
    return -1;
  }
  if (r0 == 0) {
    *colcount = 1;
    return 0;
  }
  int bytes = r0;
  wchar_t prev = first;
  while (!egc_control_p(prev)) {
    wchar_t wc = 0;
    const int r = egcpool_detail::decode(gcluster + bytes, &wc);
    if (r <= 0 || egc_control_p(wc)) {
      break;
    }
    if (egcpool_detail::break_needs_context_p(prev, wc)) {
      bytes = egcpool_detail::first_cluster_in_context(gcluster, static_cast<size_t>(bytes));
      if (bytes < 0) {
        *colcount = 0;
        return -1;
      }
      break;
    }
    if (uc_is_grapheme_break(static_cast<ucs4_t>(prev), static_cast<ucs4_t>(wc))) {
      break;
    }
    if (bytes > INT_MAX - r) {
      logerror("cluster too long");
      *colcount = 0;
      return -1;
    }
    bytes += r;
    prev = wc;
  }
  *colcount = egcpool_detail::cluster_columns(gcluster, bytes, first);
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
