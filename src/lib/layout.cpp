// layout.cpp: running text laid out on a plane, wrapped at spaces and aligned line by line;
// the cell writers it uses live in glyphane.cpp.
#include <unictype.h>
#include <unistr.h>

#include <cstring>

#include "internal.h"

namespace {

// Line breaks: LF, VT, FF and the line and paragraph separators.
[[nodiscard]] bool linebreak_p(ucs4_t c) {
  return c == 0x0a || c == 0x0b || c == 0x0c ||
         uc_is_general_category_withtable(c, UC_CATEGORY_MASK_Zl | UC_CATEGORY_MASK_Zp);
}

// Word breaks: every separator (Zs, Zl, Zp). Tabs are neither.
[[nodiscard]] bool wordbreak_p(ucs4_t c) {
  return uc_is_general_category_withtable(c, UC_CATEGORY_MASK_Z);
}

// The state of one line being laid out from the cursor.
struct line {
  gxplane* n;
  gxalign_e align;
  unsigned cx;    // the column the line starts at
  int64_t avail;  // room: the columns right of cx, less the last column of the plane
};

// Ends a line: a scrolling plane advances (scrolling on its last row); any other moves to
// column 0 of the next row, which fails on its last row.
[[nodiscard]] int advance(gxplane* n) {
  if (n->scrolling) {
    scroll_down(n);
    return 0;
  }
  if (n->y + 1 >= n->leny) {
    return -1;
  }
  return gxplane_cursor_move_yx(n, static_cast<int>(n->y + 1), 0);
}

// Writes the first bytes of text, width columns, aligned in the line's room. A first cluster
// that cannot be written leaves the line empty; a later failure is -1. The columns written.
[[nodiscard]] int64_t write_aligned(const line& l, const char* text, size_t bytes, int64_t width) {
  int offset = glyphane_align(static_cast<int>(l.avail), l.align, static_cast<int>(width));
  if (offset < 0) {
    offset = 0;
  }
  const putresult r =
      put_clusters(l.n, -1, static_cast<int>(l.cx + static_cast<unsigned>(offset)), bytes, text);
  return r.failed && r.clusters ? -1 : r.cols;
}

// Lays out one line of text from the cursor. Columns are the clusters' own (a wide glyph
// takes two). *consumed receives the bytes the line took, also when advancing past it fails
// after its text was written. Its columns, or -1.
[[nodiscard]] int64_t puttext_line(gxplane* n, gxalign_e align, const char* text,
                                   size_t* consumed) {
  *consumed = 0;
  const line l{n, align, n->x, static_cast<int64_t>(n->lenx) - n->x - 1};
  if (l.avail < 0) {
    return advance(n) ? -1 : 0;
  }
  const int64_t room = l.avail + 1;  // the rest of the row, its last column included
  size_t b = 0;
  int64_t cols = 0;
  size_t breakbytes = 0;  // the line up to and including its last word break
  size_t breakwrite = 0;  // of those, the bytes written (a break wider than the row is not)
  int64_t breakcols = 0;
  for (;;) {
    if (text[b] == '\0') {
      const int64_t written = write_aligned(l, text, b, cols);
      *consumed = written < 0 ? 0 : b;
      return written;
    }
    int ccols = 0;
    const int clen = utf8_egc_len(text + b, &ccols);
    ucs4_t c;
    if (clen <= 0 || u8_mbtoucr(&c, reinterpret_cast<const uint8_t*>(text + b),
                                static_cast<size_t>(clen)) <= 0) {
      logerror("Invalid UTF-8 after %d bytes", static_cast<int>(b));
      return -1;
    }
    if (linebreak_p(c)) {
      const int64_t written = b ? write_aligned(l, text, b, cols) : 0;
      if (written < 0) {
        return -1;
      }
      *consumed = b + static_cast<size_t>(clen);
      return advance(n) ? -1 : written;
    }
    // A tab or any other control character cannot be written: the line is refused whole.
    if (egc_has_control(text + b, clen)) {
      logerror("Rejecting control character after %d bytes", static_cast<int>(b));
      return -1;
    }
    const size_t before = b;
    const int64_t beforecols = cols;
    b += static_cast<size_t>(clen);
    cols += ccols;
    if (wordbreak_p(c)) {
      breakbytes = b;
      breakwrite = cols > room ? before : b;
      breakcols = cols > room ? beforecols : cols;
    }
    if (cols > l.avail) {
      size_t write = b;
      if (breakbytes) {
        b = breakbytes;
        write = breakwrite;
        cols = breakcols;
      } else if (l.cx != 0) {
        // the word is tried again on the next row
        return advance(n) ? -1 : 0;
      } else if (cols > room && before > 0) {
        // the cluster would pass the plane's width: the row ends before it
        b = write = before;
        cols = beforecols;
      }
      // Otherwise the word fills the row to its last column, or is one cluster wider than
      // the plane (which cannot be written: the line stays empty).
      const int64_t written = write_aligned(l, text, write, cols);
      if (written < 0) {
        return -1;
      }
      *consumed = b;
      if (text[b] == '\0') {
        return written;  // the text ends with this row: no row after it is needed
      }
      return advance(n) ? -1 : written;
    }
  }
}

}  // namespace

// ==== exported ====

extern "C" GXAPI int gxplane_puttext(gxplane* n, int y, gxalign_e align, const char* text,
                                     size_t* bytes) noexcept {
  if (bytes) {
    *bytes = 0;
  }
  if (n == nullptr || text == nullptr) {
    return -1;
  }
  if (align != GXALIGN_UNALIGNED && align != GXALIGN_LEFT && align != GXALIGN_CENTER &&
      align != GXALIGN_RIGHT) {
    logerror("invalid alignment %d", static_cast<int>(align));
    return -1;
  }
  const int64_t total = guarded(int64_t{-1}, [&]() -> int64_t {
    int64_t sum = 0;
    while (*text) {
      if (y != -1 && gxplane_cursor_move_yx(n, y, -1)) {
        return -1;
      }
      size_t consumed = 0;
      const int64_t cols = puttext_line(n, align, text, &consumed);
      if (bytes) {
        *bytes += consumed;
      }
      if (cols < 0) {
        return -1;
      }
      sum += cols;
      text += consumed;
      y = static_cast<int>(n->y);
    }
    return sum;
  });
  if (total < 0) {
    return -1;
  }
  return total > INT_MAX ? INT_MAX : static_cast<int>(total);
}
