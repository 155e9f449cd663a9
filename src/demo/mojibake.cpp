// mojibake.cpp: demo m, boxed panels of emoji (five by Unicode version, the rest one per
// emoji subgroup) scrolling up under a fixed title, each trimmed row by row as it passes
// under it. The emoji come from the generated tables (demotables.h).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <iterator>

#include "demo.h"
#include "demotables.h"

namespace {

// A panel's columns run from 0 to 63, with its left border in column 0 and text from column 1. A
// two-column cluster that starts in column 62 fills 62 and 63, which is why the panels have no
// right border.
constexpr int PLANEWIDTH = 64;
constexpr int LASTCOLUMN = 62;  // a cluster starting beyond it goes to the next row

// A version panel: its rows, caption and lines (rows = lines + 2).
struct version_panel {
  int rows;
  const char* summary;
  const char* const* lines;
  size_t linecount;
};

// Taking the array by reference lets N be deduced, so linecount follows the table by itself, while
// rows is typed by hand and has to be kept in step with it.
template <size_t N>
constexpr version_panel panel(int rows, const char* summary, const char* const (&lines)[N]) {
  return {rows, summary, lines, N};
}

const version_panel version_panels[] = {
    panel(3, "[Unicode 1.1 (1993) / Emoji 1.0 (2015), 16 codepoints]", moji_unicode1_1),
    panel(3, "[Unicode 5.2 (2009), Emoji 1.0 (2015), 27 codepoints]", moji_unicode5_2),
    panel(26, "[Unicode 6.0 (2010), 722 codepoints]", moji_unicode6_0),
    panel(3, "[Unicode 7.0 (2014) / Emoji 2.0 (2015), 1 codepoint]", moji_unicode7_0),
    panel(5, "[Unicode 14.0 (2021), 39 codepoints]", moji_unicode14_0),
};
constexpr size_t PANELS = std::size(version_panels) + std::size(moji_groups);
// The version panels fill the first slots of the planes array and the groups the rest. A
// regenerated table with another number of groups stops the build here until the figure is
// updated.
static_assert(PANELS == 93);

uint64_t base_channels(bool black_bg) {
  uint64_t channels = 0;
  if (black_bg) {
    gxchannels_set_bg_rgb(&channels, 0);
  }
  return channels;
}

gxplane* maketitle(gxplane* stdn) {
  gxplane_options nopts{};
  nopts.y = 2;
  nopts.x = GXALIGN_CENTER;
  nopts.rows = 3;
  nopts.cols = 74;
  nopts.flags = GXPLANE_OPTION_HALIGN;
  gxplane* title = gxplane_create(stdn, &nopts);
  if (title == nullptr) {
    return nullptr;
  }
  struct line {
    uint32_t rgb;
    const char* text;
  };
  constexpr line lines[] = {
      {0xe0b0b0, "mojibake 文字化けmodʑibake (english: \"garbled\")"},
      {0xa0ffff, "Display of emoji depends upon terminal, font, and font rendering engine."},
      {0xe0a0a0, "Not all symbols are emoji, and not all emoji map to a single code point."},
  };
  bool ok = gxplane_set_base(title, " ", 0, base_channels(true)) >= 0;
  gxplane_set_bg_rgb(title, 0);
  gxplane_set_styles(title, GXSTYLE_BOLD);
  int row = 0;
  for (const line& l : lines) {
    ok = ok && gxplane_set_fg_rgb(title, l.rgb) == 0 &&
         gxplane_putstr_aligned(title, row++, GXALIGN_CENTER, l.text) > 0;
  }
  // The && chain skips the remaining writes after the first failure, so this one test covers them
  // and a half-written title is not returned.
  if (!ok) {
    (void)gxplane_destroy(title);
    return nullptr;
  }
  return title;
}

// Makes the empty panel that makegroup and makeversion fill from row 1, column 1. The caller owns
// the result; null means nothing was left behind.
gxplane* mojiplane(gxplane* title, int y, int rows, const char* summary) {
  gxplane_options nopts{};
  nopts.y = y;
  nopts.x = GXALIGN_CENTER;
  nopts.rows = static_cast<unsigned>(rows);
  nopts.cols = PLANEWIDTH;
  nopts.flags = GXPLANE_OPTION_HALIGN;
  gxplane* n = gxplane_create(title, &nopts);
  if (n == nullptr) {
    return nullptr;
  }
  uint64_t border = 0;
  gxchannels_set_fg_rgb(&border, 0xf0a0f0);
  gxchannels_set_bg_rgb(&border, 0x101060);
  const int len = gxstrwidth(summary);
  // The caption is written over the bottom border and ends two columns short of the panel's edge:
  // 20 columns wide, it starts at 64 - 22 = 42 and ends at 61. It must not be wider than 62
  // columns, or the start goes negative. The last colour set, 0x40d040, stays active for the text
  // the callers add.
  const bool ok = gxplane_cursor_move_yx(n, 0, 0) == 0 &&
                  gxplane_perimeter_rounded(n, 0, border, GXBOX_NO_RIGHT) == 0 &&
                  gxplane_set_fg_rgb(n, 0x40d0d0) == 0 &&
                  gxplane_putstr_yx(n, rows - 1, PLANEWIDTH - (len + 2), summary) > 0 &&
                  gxplane_set_base(n, " ", 0, 0) >= 0 && gxplane_set_fg_rgb(n, 0x40d040) == 0 &&
                  gxplane_move_below(n, title) == 0;
  if (!ok) {
    (void)gxplane_destroy(n);
    return nullptr;
  }
  return n;
}

gxplane* makegroup(gxplane* title, int y, const char* emoji, const char* name) {
  const char* src = emoji;
  mbstate_t ps{};
  // With a null destination this only counts the wide characters, not the clusters, and the
  // panel's height is derived from that count. Text that is invalid in the current locale gives -1
  // and no panel.
  const size_t count = mbsrtowcs(nullptr, &src, 0, &ps);
  if (count == static_cast<size_t>(-1)) {
    fprintf(stderr, "couldn't convert %s\n", emoji);
    return nullptr;
  }
  gxplane* n = mojiplane(title, y, mojibake_panel_rows(count), name);
  if (n == nullptr) {
    return nullptr;
  }
  int row = 1, col = 1;
  gxcell c{};
  for (const char* s = emoji;;) {
    // Each load takes one cluster and returns its length in bytes, which moves s on. Zero or a
    // negative result ends the loop, and the panel is kept with what has been written so far.
    const int bytes = gxcell_load(n, &c, s);
    if (bytes <= 0) {
      break;
    }
    const int cols = gxplane_putc_yx(n, row, col, &c);
    // Released before the result is tested, so the failure path has only the plane to destroy.
    gxcell_release(n, &c);
    if (cols < 0) {
      (void)gxplane_destroy(n);
      return nullptr;
    }
    s += bytes;
    col += cols;
    if (col > LASTCOLUMN) {
      ++row;
      col = 1;
    }
  }
  return n;
}

gxplane* makeversion(gxplane* title, int y, const version_panel& v) {
  gxplane* n = mojiplane(title, y, v.rows, v.summary);
  if (n == nullptr) {
    return nullptr;
  }
  for (size_t i = 0; i < v.linecount; ++i) {
    if (gxplane_putstr_yx(n, static_cast<int>(i) + 1, 1, v.lines[i]) < 0) {
      (void)gxplane_destroy(n);
      return nullptr;
    }
  }
  return n;
}

// Accepts a partly filled array: slots not reached yet are null and are skipped, so a failure
// while the panels are being built can use it too.
void destroy_all(gxplane* title, gxplane** planes) {
  for (size_t i = 0; i < PANELS; ++i) {
    if (planes[i]) {
      (void)gxplane_destroy(planes[i]);
    }
  }
  (void)gxplane_destroy(title);
}

// One frame's walk from the topmost panel still moving: each visible panel moves up a row,
// or, under the title, loses its top row; a panel whose bottom clears the screen's last
// rows brings the next one in. 0, or -1 when a move or resize fails.
int walk(gxplane** planes, size_t* topmost, int dimy) {
  for (size_t i = *topmost; i < PANELS;) {
    gxplane* p = planes[i];
    int y, x;
    gxplane_yx(p, &y, &x);
    unsigned leny = 0, lenx = 0;
    gxplane_dim_yx(p, &leny, &lenx);
    // Panels enter in array order and wait below the screen until called, so the first one found
    // there ends the walk.
    if (y >= dimy) {
      break;
    }
    if (y == 2) {
      if (leny > 1) {
        // Keeps rows 1 to leny - 1 and sets the panel back at row 2, so its text appears to slide
        // upwards while its position stays the same.
        if (gxplane_resize(p, 1, 0, leny - 1, lenx, 0, 0, leny - 1, lenx) ||
            gxplane_move_yx(p, 2, x)) {
          return -1;
        }
      } else {
        // A panel down to its last row is left where it is and skipped by later walks; destroy_all
        // frees it at the end.
        ++*topmost;
      }
    } else if (gxplane_move_yx(p, y - 1, x)) {
      return -1;
    }
    // y and leny are from before this frame's step. Moving and trimming both raise the bottom by
    // one row a frame, so the equality holds once per panel. With dimy 24 and a three-row panel at
    // y 19, 19 + 3 + 1 = 23: the panel now covers rows 18 to 20, and the next is put at 23 and
    // moved to 22 later in this same walk, leaving row 21 blank.
    if (y + static_cast<int>(leny) + 1 == dimy - 1 && i + 1 < PANELS) {
      int ny, nx;
      gxplane_yx(planes[i + 1], &ny, &nx);
      if (gxplane_move_yx(planes[i + 1], dimy - 1, nx)) {
        return -1;
      }
    }
    ++i;
  }
  return 0;
}

}  // namespace

// Counts two columns for each wide character: 33 of them make 66, 66 / 65 is 1, and 1 + 3 gives
// four rows. An empty string gives three.
int mojibake_panel_rows(size_t wide_chars) { return static_cast<int>(wide_chars * 2 / 65 + 3); }

// Panels climb one row a frame, so half a screen takes about one delay: 1 s over 50 rows gives 1 s
// / 25 = 40 ms.
uint64_t mojibake_step_ns(uint64_t delay_ns, int dimy) {
  // A plane under two rows (after a resize) would divide by zero.
  const int half = dimy / 2 > 0 ? dimy / 2 : 1;
  return delay_ns / static_cast<uint64_t>(half);
}

int mojibake_demo(glyphane* gx) {
  if (!glyphane_canutf8(gx)) {
    return 0;
  }
  gxplane* stdn = glyphane_stdplane(gx);
  unsigned udimy = 0;
  gxplane_dim_yx(stdn, &udimy, nullptr);
  const int dimy = static_cast<int>(udimy);
  gxplane_greyscale(stdn);
  gxplane* title = maketitle(stdn);
  if (title == nullptr) {
    return -1;
  }
  gxplane* planes[PANELS] = {};
  size_t idx = 0;
  for (const version_panel& v : version_panels) {
    // The first panel starts on the bottom row because no earlier panel exists to bring it in; the
    // others wait off screen.
    planes[idx] = makeversion(title, idx == 0 ? dimy - 1 : dimy + 1, v);
    if (planes[idx++] == nullptr) {
      destroy_all(title, planes);
      return -1;
    }
  }
  for (const moji_group& g : moji_groups) {
    planes[idx] = makegroup(title, dimy + 1, g.emoji, g.name);
    if (planes[idx++] == nullptr) {
      destroy_all(title, planes);
      return -1;
    }
  }
  const uint64_t step = mojibake_step_ns(demodelay_ns(), dimy);
  const uint64_t start = now_ns();
  size_t topmost = 0;
  for (uint64_t frames = 1;; ++frames) {
    if (walk(planes, &topmost, dimy)) {
      destroy_all(title, planes);
      return -1;
    }
    if (const int r = demo_render(gx)) {
      destroy_all(title, planes);
      return r;
    }
    // Deadlines are counted from the single start time, so a late frame does not delay those after
    // it. With a 40 ms step, if frame 1 ends at 100 ms, frame 2 (due at 80) does not sleep and
    // frame 3 still aims for 120.
    const uint64_t target = start + frames * step;
    if (target > now_ns()) {
      const timespec abstime = ns_to_ts(target);
      (void)demo_nanosleep_abstime(gx, &abstime);
    }
    if (topmost >= PANELS) {
      break;
    }
  }
  destroy_all(title, planes);
  return 0;
}
